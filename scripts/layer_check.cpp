// An empty program: the build links one layer's every object into it, with only the layers
// that layer may use, to prove that it calls nothing above itself.
int main() { return 0; }
