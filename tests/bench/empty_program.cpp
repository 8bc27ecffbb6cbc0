// Does nothing: its start alone is what pe-sieve's program runs are measured beside.
int main() { return 0; }
