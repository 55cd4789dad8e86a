# Sourced by scripts/demo and scripts/test: the CMake options of their build and the build
# directory of a set of options. One directory per set, so that a build made with one set is
# never reconfigured with another (which would rebuild every object): build/ for the options
# both scripts use by default, build-<the options' words> for any other set.

# The options of build/: warnings are errors, as in CI.
vyr_default_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYR_WERROR=ON)

# vyr_build_dir OPTION...: the build directory of exactly these CMake options.
vyr_build_dir() {
  # The words of the options that differ from the defaults, the build type's value alone:
  # -DCMAKE_BUILD_TYPE=Debug -DVYR_WERROR=ON -DVYR_SANITIZE=ON gives build-debug-vyr-sanitize-on.
  local name=build option default
  for option in "$@"; do
    for default in "${vyr_default_options[@]}"; do
      [ "$option" = "$default" ] && continue 2
    done
    option=${option#-DCMAKE_BUILD_TYPE=}
    option=${option#-D}
    option=${option,,}
    name+=-${option//[^a-z0-9]/-}
  done
  while [[ $name == *--* ]]; do name=${name//--/-}; done
  echo "${name%-}"
}
