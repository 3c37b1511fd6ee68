// A kit header of the tree (its name is what counts).
