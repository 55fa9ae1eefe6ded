// The headless shell: JSON lines on standard input and output around the same
// dispatcher, state and runtime as the app.
int main() { return 0; }
