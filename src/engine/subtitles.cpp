// Added with its header.
