/* The camera's metadata records of a recording: every SEI NAL unit of an
 * H.264 or H.265 elementary stream (Annex B, start codes), as
 * `ffmpeg -i IN.mp4 -c copy -f h264 OUT.h264` writes one, through the
 * library's extraction. Prints one line per unit that holds records:
 *
 *   unit N: 1491 "<text>" 1490 <hex>
 *
 *   pamrix-example-sei FILE.h264|FILE.h265 */
#include <pamrix/pamrix.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The offset of the next start code (00 00 01) at or after from, or size. */
static size_t next_start(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return size;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.h264|FILE.h265\n", argv[0]);
        return 2;
    }
    const size_t length = strlen(argv[1]);
    const int h265 = length > 5 && strcmp(argv[1] + length - 5, ".h265") == 0;
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        fprintf(stderr, "pamrix-example-sei: cannot open %s\n", argv[1]);
        return 1;
    }
    size_t size = 0, capacity = 1 << 20;
    uint8_t* data = malloc(capacity);
    for (size_t got; data != NULL && (got = fread(data + size, 1, capacity - size, in)) > 0;) {
        size += got;
        if (size == capacity) data = realloc(data, capacity *= 2);
    }
    fclose(in);
    if (data == NULL) return 1;

    long units = 0, records = 0;
    char v1491[1024], v1490[1024];
    for (size_t at = next_start(data, size, 0); at < size;) {
        const size_t begin = at + 3, end = next_start(data, size, begin);
        size_t last = end; /* a zero before the next start code belongs to it */
        while (last > begin && data[last - 1] == 0) --last;
        at = end;
        if (last <= begin) continue;
        ++units;
        const int type = h265 ? (data[begin] >> 1) & 0x3f : data[begin] & 0x1f;
        if (h265 ? type != 39 && type != 40 : type != 6) continue; /* SEI units only */
        uint32_t l1491 = 0, l1490 = 0;
        const zelvo_pamrix_result result =
            (h265 ? zelvo_pamrix_extract_metadata_from_H265 : zelvo_pamrix_extract_metadata_from_H264)(
                data + begin, (int32_t)(last - begin), v1491, sizeof v1491, &l1491, v1490, sizeof v1490, &l1490);
        if (result != ZELVO_PAMRIX_SUCCESS) {
            printf("unit %ld: not the camera's (result %u)\n", units, result);
            continue;
        }
        if (l1491 == 0 && l1490 == 0) continue; /* another UUID */
        printf("unit %ld: 1491 \"%.*s\" 1490 ", units, (int)l1491, v1491);
        for (uint32_t i = 0; i < l1490; ++i) printf("%02x", (unsigned char)v1490[i]);
        printf("\n");
        ++records;
    }
    printf("%ld units, %ld with the camera's records\n", units, records);
    free(data);
    return 0;
}
