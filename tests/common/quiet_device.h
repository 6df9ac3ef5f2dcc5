// A dongle device that accepts every setting and never receives: tests derive from it and
// script only the operations they are about (what the library writes, a restart, a purge).
#pragma once

#include "pro_link.h"

struct QuietDevice : mx::link::Device {
    int set_dtr(bool) override { return 0; }
    int set_rts(bool) override { return 0; }
    int set_baud(int) override { return 0; }
    int set_framing(int, int, mx::link::Parity) override { return 0; }
    int set_timeouts(int, int) override { return 0; }
    int set_flow_rtscts(bool) override { return 0; }
    int set_latency(int) override { return 0; }
    int purge() override { return 0; }
    void wait_rx() override {}
    void wake() override {}
    int bytes_waiting() override { return 0; }
    int read(uint8_t *, int) override { return 0; }
    int write(const uint8_t *, int n) override { return n; }
};
