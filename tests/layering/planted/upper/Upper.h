// The upper part.
