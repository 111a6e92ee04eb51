// A microphone bridge library that lacks DisconnectDevice.
extern "C" bool ConnectDevice(int, int) { return false; }
extern "C" bool TestInterruptINOUT(int, unsigned char*, int) { return false; }
