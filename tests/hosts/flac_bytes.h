/* A minimal FLAC file for the host programs: the "fLaC" marker and a
 * STREAMINFO block of 44100 Hz, 2 channels, 16 bits, 441000 samples (10 s),
 * padded to 2048 bytes. */
#ifndef TAV_TEST_FLAC_BYTES_H
#define TAV_TEST_FLAC_BYTES_H

#include <stdint.h>
#include <string.h>

#define TAV_TEST_FLAC_SIZE 2048

static void tav_test_make_flac(uint8_t* out) {
  /* sample rate 44100 (20 bits) | channels-1 = 1 (3 bits) | bps-1 = 15 (5 bits)
   * | total samples (36 bits) = 441000 */
  static const uint8_t head[26] = {'f',  'L',  'a',  'C',  0x80, 0,    0,    34,  0x10,
                                   0,    0x10, 0,    0,    0,    0,    0,    0,   0,
                                   0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x06, 0xBA, 0xA8};
  memset(out, 0, TAV_TEST_FLAC_SIZE);
  memcpy(out, head, sizeof(head));
}

#endif
