/* A small DLL of the project's own with code outside its first section: TextAdd in .text,
   ItextAdd in a second code section that is executable and read-only (.itext), and WtextAdd in a
   third that is executable and writable (.wtext). GCC marks a function's own section read-only,
   so the writable one is written for the assembler, which takes the section's flags as given. */
__attribute__((noinline)) int TextAdd(int a, int b) { return a * b + 1; }

__attribute__((section(".itext"), noinline)) int ItextAdd(int a, int b) { return a + b; }

#ifdef __x86_64__
/* a in ECX, b in EDX; no leading underscore on 64-bit names. */
__asm__(
    ".section .wtext,\"wx\"\n"
    ".globl WtextAdd\n"
    "WtextAdd:\n"
    "  movl %ecx, %eax\n"
    "  subl %edx, %eax\n"
    "  ret\n"
    ".text\n");
#else
__asm__(
    ".section .wtext,\"wx\"\n"
    ".globl _WtextAdd\n"
    "_WtextAdd:\n"
    "  movl 4(%esp), %eax\n"
    "  subl 8(%esp), %eax\n"
    "  ret\n"
    ".text\n");
#endif
