/* empty stand-in for the system header */
