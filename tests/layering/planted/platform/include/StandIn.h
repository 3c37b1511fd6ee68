// The stand-in's own header.
