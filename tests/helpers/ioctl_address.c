// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Issues one request on "egiga0" whose ifr_data is an address the caller
   cannot use, or a record that ends where the caller's memory ends, and
   prints "result=R errno=E" (with page-end, " data=HEX", the record after).
     null, low, kernel  a record the driver cannot read
     read-only          a page of zeros the driver can read but not write
     page-end HEX       the record HEX, placed so that its last byte is the
                        last before a page that is not mapped
   usage: ioctl-address REQUEST null|low|kernel|read-only|page-end HEX */
#include <errno.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

/* The record at the end of a page whose next page is not mapped. */
static unsigned char *at_page_end(const char *hex, size_t *size) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    *size = strlen(hex) / 2;
    if (*size == 0 || *size > page)
        return NULL;
    unsigned char *pages =
        mmap(NULL, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || munmap(pages + page, page) != 0)
        return NULL;
    unsigned char *record = pages + page - *size;
    for (size_t i = 0; i < *size; ++i) {
        unsigned int byte = 0;
        sscanf(hex + 2 * i, "%2x", &byte);
        record[i] = (unsigned char)byte;
    }
    return record;
}

int main(int argc, char **argv) {
    const int page_end = argc == 4 && strcmp(argv[2], "page-end") == 0;
    if (argc != 3 && !page_end) {
        fprintf(stderr, "usage: ioctl-address REQUEST null|low|kernel|read-only|page-end HEX\n");
        return 2;
    }
    char *address = NULL;
    size_t size = 0;
    if (page_end)
        address = (char *)at_page_end(argv[3], &size);
    else if (strcmp(argv[2], "low") == 0)
        address = (char *)16;
    else if (strcmp(argv[2], "kernel") == 0)
        address = (char *)0xc0000000ul; /* the kernel's half on a 32-bit ARM */
    else if (strcmp(argv[2], "read-only") == 0)
        address = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    else if (strcmp(argv[2], "null") != 0)
        return 2;
    if (page_end && address == NULL) {
        perror("ioctl-address: no record at a page's end");
        return 2;
    }
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strcpy(request.ifr_name, "egiga0");
    request.ifr_data = address;
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    const int result = ioctl(handle, strtoul(argv[1], NULL, 0), &request);
    printf("result=%d errno=%d", result, result == -1 ? errno : 0);
    if (page_end) {
        printf(" data=");
        for (size_t i = 0; i < size; ++i)
            printf("%02x", (unsigned char)address[i]);
    }
    printf("\n");
    return 0;
}
