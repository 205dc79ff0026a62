#pragma once
/*
 * The hardware brightness helpers: plain synchronous functions with C linkage, called by the brightness
 * controller (DDC/CI on each display's bus worker, the panel on its own strand) and by the ambient-light
 * monitor on the main strand. Calls for different displays may run at the same time. They reach the
 * hardware through the backends installed in halvane::ddc::Hardware (ddc/Hardware.hpp) and write their
 * plain process-log lines prefixed "[Halvane/DDC]" and "[Halvane/DS]".
 *
 * External monitors, DDC/CI luminance (VCP feature 0x10) over the display's I2C channel:
 *   DDCReadBrightness   0 with the level in percent (0...100) stored through `level`; 1 on any failure
 *                       (`level` untouched). Blocks for at least 30 ms (three 10 ms pauses). When the
 *                       reply read fails or its reply is rejected, the exchange is tried once more with
 *                       the DDC/CI standard's pauses (50 ms before each send, 40 ms before the read); a
 *                       display that answers only then keeps those pauses for every later read and write.
 *   DDCWriteBrightness  0 when the monitor's channel accepted the command (sent twice); 1 on any failure.
 *                       The value is clamped to 0...100. Blocks for at least 20 ms (two pauses; 100 ms
 *                       for a display on the standard's timing).
 *   Kill switch: with the environment variable HALVANE_NO_DDC set to "1" both fail at once with a log
 *   line and touch no bus, so the system falls back to its software paths.
 *
 * The built-in panel (levels 0.0...1.0):
 *   DSCanChangeBrightness  true when the panel service can change this display's brightness.
 *   DSGetBrightness        -1 when the service cannot read or `level` is missing; else the service's
 *                          result (0 = success, the level stored through `level`).
 *   DSSetBrightness        -1 when the service cannot set; EINVAL for a level that is not a number;
 *                          else the service's result for the level clamped to 0.0...1.0.
 *   The service is asked once what it offers, at the first call of any of the three.
 *
 * The ambient-light sensor (lux):
 *   ALSIsAvailable  true when a sensor exists.
 *   ALSReadLux      true with the lux stored through `lux`; false when `lux` is missing or no reader
 *                   gives a value. The first reader that succeeds is kept for good.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int DDCReadBrightness(uint32_t displayID, int32_t* level);
int DDCWriteBrightness(uint32_t displayID, int32_t value);

bool DSCanChangeBrightness(uint32_t displayID);
int DSGetBrightness(uint32_t displayID, float* level);
int DSSetBrightness(uint32_t displayID, float level);

bool ALSIsAvailable(void);
bool ALSReadLux(double* lux);

#ifdef __cplusplus
}
#endif
