// "dpnhpast.dll": DirectPlay's NAT helper, which only DirectX 8.1 installs.
// The system only checks that it is there.
extern "C" __attribute__((visibility("default"))) int ZelvoDpnhpastPresent() { return 1; }
