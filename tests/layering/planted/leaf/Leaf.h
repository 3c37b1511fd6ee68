// The leaf.
