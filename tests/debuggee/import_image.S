/* A DLL image written out byte by byte, for import tables no linker makes: the headers, a .text
   section holding DllMain and an .idata section whose one import descriptor names
   KERNEL32.dll!GetTickCount in SLOTS slots; NAME_TAIL 'x' characters follow the name (no such
   function then: Wine's loader binds the slot to a stub of its own, Windows refuses the DLL).
   With NAME_RUNS_TO_END the file ends with the name's last byte and no terminating zero (the
   loader still finds one: the section's memory beyond its raw data is zero). The assembled .data
   section is the file (objcopy -O binary). There are no relocations: IMAGE_BASE must be free in
   the process that loads it. Assembled for x86-64, the image is a PE32+ one of 8-byte slots. */
#ifndef SLOTS
#define SLOTS 1
#endif
#ifndef NAME_TAIL
#define NAME_TAIL 0
#endif
#define FILE_ALIGN 0x200
#define SECTION_ALIGN 0x1000
#define TEXT_RVA 0x1000
#define IDATA_RVA 0x2000
#define RVA(label) ((label) - idata + IDATA_RVA)
#define IMPORT_NAME "GetTickCount"
#define IMPORT_NAME_SIZE 12
#ifdef __x86_64__
#define SLOT .quad
#define SLOT_SIZE 8
#else
#define SLOT .long
#define SLOT_SIZE 4
#endif

/* Zeros up to the next multiple of `align` from the file's start; no .balign, which would round
   the section's size up too. */
        .macro pad_to align
        .fill (\align - (. - image) % \align) % \align, 1, 0
        .endm

        .data
image:
        .ascii "MZ"
        .fill 0x3A, 1, 0
        .long pe - image                        /* e_lfanew */
pe:     .ascii "PE\0\0"
#ifdef __x86_64__
        .short 0x8664                           /* x86-64 */
#else
        .short 0x14C                            /* i386 */
#endif
        .short 2                                /* sections */
        .long 0, 0, 0                           /* time stamp, symbol table, symbols */
        .short optional_end - optional
#ifdef __x86_64__
        .short 0x2022                           /* executable, large addresses, DLL */
optional:
        .short 0x20B                            /* PE32+ */
#else
        .short 0x2102                           /* executable, 32-bit, DLL */
optional:
        .short 0x10B                            /* PE32 */
#endif
        .byte 2, 40                             /* linker version */
        .long FILE_ALIGN                        /* SizeOfCode */
        .long idata_end - idata                 /* SizeOfInitializedData */
        .long 0                                 /* SizeOfUninitializedData */
        .long TEXT_RVA                          /* AddressOfEntryPoint */
#ifdef __x86_64__
        .long TEXT_RVA                          /* BaseOfCode */
        .quad IMAGE_BASE
#else
        .long TEXT_RVA, IDATA_RVA               /* BaseOfCode, BaseOfData */
        .long IMAGE_BASE
#endif
        .long SECTION_ALIGN, FILE_ALIGN
        .short 4, 0, 0, 0, 4, 0                 /* system, image and subsystem versions */
        .long 0                                 /* Win32VersionValue */
        .long IDATA_RVA + ((idata_end - idata + SECTION_ALIGN - 1) & ~(SECTION_ALIGN - 1))
        .long headers_end - image               /* SizeOfHeaders */
        .long 0                                 /* CheckSum */
        .short 2, 0                             /* GUI subsystem, DllCharacteristics */
        SLOT 0x100000, 0x1000, 0x100000, 0x1000 /* stack and heap */
        .long 0, 16                             /* LoaderFlags, NumberOfRvaAndSizes */
        .long 0, 0                              /* exports */
        .long RVA(descriptors), descriptors_end - descriptors
        .fill 10, 8, 0
        .long RVA(slots), slots_end - slots     /* import address table */
        .fill 3, 8, 0
optional_end:
        .ascii ".text\0\0\0"
        .long text_end - text, TEXT_RVA, FILE_ALIGN, text - image
        .long 0, 0, 0                           /* relocations, line numbers */
        .long 0x60000020                        /* code, execute, read */
        .ascii ".idata\0\0"
        .long idata_end - idata, IDATA_RVA, idata_end - idata, idata - image
        .long 0, 0, 0
        .long 0xC0000040                        /* initialised data, read, write */
        pad_to FILE_ALIGN
headers_end:

text:   movl $1, %eax                           /* DllMain: TRUE */
#ifdef __x86_64__
        ret
#else
        ret $12
#endif
text_end:
        pad_to FILE_ALIGN

idata:
descriptors:
        .long RVA(lookup), 0, 0, RVA(dll_name), RVA(slots)
        .fill 5, 4, 0                           /* the end of the list */
descriptors_end:
lookup: .rept SLOTS
        SLOT RVA(by_name)
        .endr
        SLOT 0
slots:  .rept SLOTS
        SLOT RVA(by_name)
        .endr
        SLOT 0
slots_end:
dll_name:
        .asciz "KERNEL32.dll"
#ifdef NAME_RUNS_TO_END
        /* The assembler rounds the section up to 4 bytes: end the name on such a boundary. */
        .fill (4 - (. - image + 2 + IMPORT_NAME_SIZE + NAME_TAIL) % 4) % 4, 1, 0
#endif
by_name:
        .short 0                                /* hint */
        .ascii IMPORT_NAME
        .fill NAME_TAIL, 1, 'x'
#ifndef NAME_RUNS_TO_END
        .byte 0
        pad_to FILE_ALIGN
#endif
idata_end:
