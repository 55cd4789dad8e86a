// replaced by the copy sources
