/* An image with every kind of export the module list reads: named functions and data, an
   ordinal-only function and two forwarders (pefix_dll.def). */
__declspec(noinline) int fix_alpha(int x) { return x + 1; }
__declspec(noinline) int fix_beta(int x) { return x * 3; }
__declspec(noinline) int fix_hidden(int x) { return x - 7; }
int fix_data = 42;
