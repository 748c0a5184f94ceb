// Placeholder; the command-line tool is filled in next.
int main() { return 0; }
