// The C exports arrive with the library frame.
