// What it may not.
