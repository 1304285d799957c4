// Placeholder for a subsystem whose modules come later.
