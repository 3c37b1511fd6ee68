// What the upper part may include of the host.
