// SPDX-License-Identifier: MIT
#pragma once

// The face of bairo-ola.so, the module that holds OLA's client library: loaded with dlopen
// when an ola: output opens or `ports` asks olad, so that the programs start without
// libola and protobuf. Plain C, so that nothing of libola crosses it.
extern "C" {

struct BairoOlaClient;

// A client of the olad on 127.0.0.1:port; null when none answers there.
BairoOlaClient* bairo_ola_connect(unsigned short port);
// Sends a universe's levels; 0 when olad is gone.
int bairo_ola_send(BairoOlaClient* client, unsigned universe, const unsigned char* levels, unsigned count);
void bairo_ola_close(BairoOlaClient* client);
// The universes olad has, one "ID<TAB>NAME\n" line each, in text (at most capacity bytes
// with the closing 0); -1 when no olad answers on the port.
int bairo_ola_universes(unsigned short port, char* text, unsigned capacity);
}
