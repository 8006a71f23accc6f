// STUB: writes the demo's sample photos.
int main() { return 0; }
