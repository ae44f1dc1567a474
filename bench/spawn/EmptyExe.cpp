// Returns at once: what starting any process costs, DLLs of its own aside.
int main() {
    return 0;
}
