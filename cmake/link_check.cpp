// Linked with one engine layer and the layers below it only: any call up the stack fails the link.
int main() { return 0; }
