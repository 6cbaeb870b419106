// The view layer's files join here.
