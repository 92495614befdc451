// A program for the build tool's tests of programs as main modules: it does nothing; what is
// read of it is its headers and resources (fixture.rc).
int main() { return 0; }
