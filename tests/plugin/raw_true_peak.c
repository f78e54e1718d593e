/* Prints the true peak, in dBTP with two decimals, of interleaved 32-bit float samples on stdin, measured by
   libebur128: raw_true_peak RATE CHANNELS (e.g. sox in.wav -t f32 - | raw_true_peak 44100 2). */
#include <ebur128.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf (stderr, "usage: raw_true_peak RATE CHANNELS < samples.f32\n");
        return 2;
    }
    const unsigned long rate = strtoul (argv[1], NULL, 10);
    const unsigned channels = (unsigned) strtoul (argv[2], NULL, 10);
    ebur128_state* state = ebur128_init (channels, rate, EBUR128_MODE_TRUE_PEAK);
    if (state == NULL)
        return 1;
    float buffer[4096 * 8];
    size_t frames;
    while ((frames = fread (buffer, sizeof (float) * channels, 4096, stdin)) > 0)
        ebur128_add_frames_float (state, buffer, frames);
    double peak = 0.0;
    for (unsigned c = 0; c < channels; ++c)
    {
        double p = 0.0;
        ebur128_true_peak (state, c, &p);
        if (p > peak)
            peak = p;
    }
    ebur128_destroy (&state);
    printf ("%.2f\n", 20.0 * log10 (peak));
    return 0;
}
