// The fixed identifier codes: a name's code is 256 plus its position here. The groups after the
// C keywords reserve their codes so that directive, attribute, pragma and built-in words can be
// recognised by code; the assembler words only hold their places (there is no assembler).
#include "host/script_compiler/input/cc_lex.h"

// clang-format off
const char* const kCcKeywords[kCcKeywordCount] = {
  // 256: C keywords
  "int", "void", "char", "if", "else", "while", "break", "return", "for", "extern", "static", "unsigned", "goto",
  "do", "continue", "switch", "case", "const", "__const", "__const__", "volatile", "__volatile", "__volatile__",
  "long", "register", "signed", "__signed", "__signed__", "auto", "inline", "__inline", "__inline__", "restrict",
  "__restrict", "__restrict__", "__extension__", "_Generic", "_Static_assert", "float", "double", "_Bool", "short",
  "struct", "union", "typedef", "default", "enum", "sizeof", "__attribute", "__attribute__", "__alignof",
  "__alignof__", "_Alignof", "_Alignas", "typeof", "__typeof", "__typeof__", "__label__", "asm", "__asm", "__asm__",
  // 317: directive words
  "define", "include", "include_next", "ifdef", "ifndef", "elif", "endif", "defined", "undef", "error", "warning",
  "line", "pragma",
  // 330: predefined names
  "__LINE__", "__FILE__", "__DATE__", "__TIME__", "__FUNCTION__", "__VA_ARGS__", "__COUNTER__", "__func__",
  // 338: floating constants
  "__nan__", "__snan__", "__inf__",
  // 341: attribute words
  "section", "__section__", "aligned", "__aligned__", "packed", "__packed__", "weak", "__weak__", "alias",
  "__alias__", "unused", "__unused__", "cdecl", "__cdecl", "__cdecl__", "stdcall", "__stdcall", "__stdcall__",
  "fastcall", "__fastcall", "__fastcall__", "regparm", "__regparm__", "cleanup", "__cleanup__", "__mode__", "__QI__",
  "__DI__", "__HI__", "__SI__", "__word__", "dllexport", "dllimport", "nodecorate", "noreturn", "__noreturn__",
  "_Noreturn", "visibility", "__visibility__",
  // 380: built-in functions
  "__builtin_types_compatible_p", "__builtin_choose_expr", "__builtin_constant_p", "__builtin_frame_address",
  "__builtin_return_address", "__builtin_expect",
  // 386: pragma words
  "pack", "comment", "lib", "push_macro", "pop_macro", "once", "option",
  // 393: run-time routine names
  "memcpy", "memmove", "memset", "__divdi3", "__moddi3", "__udivdi3", "__umoddi3", "__ashrdi3", "__lshrdi3",
  "__ashldi3", "__floatundisf", "__floatundidf", "__floatundixf", "__fixunsxfdi", "__fixunssfdi", "__fixunsdfdi",
  "__fixsfdi", "__fixdfdi", "__fixxfdi", "alloca", "__chkstk",
  // 414: assembler directives
  ".byte", ".word", ".align", ".balign", ".p2align", ".set", ".skip", ".space", ".string", ".asciz", ".ascii",
  ".file", ".globl", ".global", ".weak", ".hidden", ".ident", ".size", ".type", ".text", ".data", ".bss",
  ".previous", ".pushsection", ".popsection", ".fill", ".rept", ".endr", ".org", ".quad", ".code16", ".code32",
  ".short", ".long", ".int", ".section",
  // 450: register names
  "al", "cl", "dl", "bl", "ah", "ch", "dh", "bh", "ax", "cx", "dx", "bx", "sp", "bp", "si", "di", "eax", "ecx",
  "edx", "ebx", "esp", "ebp", "esi", "edi", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "xmm0", "xmm1",
  "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7", "tr0",
  "tr1", "tr2", "tr3", "tr4", "tr5", "tr6", "tr7", "db0", "db1", "db2", "db3", "db4", "db5", "db6", "db7", "dr0",
  "dr1", "dr2", "dr3", "dr4", "dr5", "dr6", "dr7", "es", "cs", "ss", "ds", "fs", "gs", "st", "rip",
  // 530: i386 mnemonics
  "movb", "movw", "movl", "mov", "addb", "addw", "addl", "add", "orb", "orw", "orl", "or", "adcb", "adcw", "adcl",
  "adc", "sbbb", "sbbw", "sbbl", "sbb", "andb", "andw", "andl", "and", "subb", "subw", "subl", "sub", "xorb", "xorw",
  "xorl", "xor", "cmpb", "cmpw", "cmpl", "cmp", "incb", "incw", "incl", "inc", "decb", "decw", "decl", "dec", "notb",
  "notw", "notl", "not", "negb", "negw", "negl", "neg", "mulb", "mulw", "mull", "mul", "imulb", "imulw", "imull",
  "imul", "divb", "divw", "divl", "div", "idivb", "idivw", "idivl", "idiv", "xchgb", "xchgw", "xchgl", "xchg",
  "testb", "testw", "testl", "test", "rolb", "rolw", "roll", "rol", "rorb", "rorw", "rorl", "ror", "rclb", "rclw",
  "rcll", "rcl", "rcrb", "rcrw", "rcrl", "rcr", "shlb", "shlw", "shll", "shl", "shrb", "shrw", "shrl", "shr", "sarb",
  "sarw", "sarl", "sar", "shldw", "shldl", "shld", "shrdw", "shrdl", "shrd", "pushw", "pushl", "push", "popw",
  "popl", "pop", "inb", "inw", "inl", "in", "outb", "outw", "outl", "out", "movzbw", "movzbl", "movzb", "movzwl",
  "movsbw", "movsbl", "movswl", "leaw", "leal", "lea", "les", "lds", "lss", "lfs", "lgs", "call", "jmp", "lcall",
  "ljmp", "jo", "jno", "jb", "jc", "jnae", "jnb", "jnc", "jae", "je", "jz", "jne", "jnz", "jbe", "jna", "jnbe", "ja",
  "js", "jns", "jp", "jpe", "jnp", "jpo", "jl", "jnge", "jnl", "jge", "jle", "jng", "jnle", "jg", "seto", "setno",
  "setb", "setc", "setnae", "setnb", "setnc", "setae", "sete", "setz", "setne", "setnz", "setbe", "setna", "setnbe",
  "seta", "sets", "setns", "setp", "setpe", "setnp", "setpo", "setl", "setnge", "setnl", "setge", "setle", "setng",
  "setnle", "setg", "setob", "setnob", "setbb", "setcb", "setnaeb", "setnbb", "setncb", "setaeb", "seteb", "setzb",
  "setneb", "setnzb", "setbeb", "setnab", "setnbeb", "setab", "setsb", "setnsb", "setpb", "setpeb", "setnpb",
  "setpob", "setlb", "setngeb", "setnlb", "setgeb", "setleb", "setngb", "setnleb", "setgb", "cmovo", "cmovno",
  "cmovb", "cmovc", "cmovnae", "cmovnb", "cmovnc", "cmovae", "cmove", "cmovz", "cmovne", "cmovnz", "cmovbe",
  "cmovna", "cmovnbe", "cmova", "cmovs", "cmovns", "cmovp", "cmovpe", "cmovnp", "cmovpo", "cmovl", "cmovnge",
  "cmovnl", "cmovge", "cmovle", "cmovng", "cmovnle", "cmovg", "bsfw", "bsfl", "bsf", "bsrw", "bsrl", "bsr", "btw",
  "btl", "bt", "btsw", "btsl", "bts", "btrw", "btrl", "btr", "btcw", "btcl", "btc", "larw", "larl", "lar", "lslw",
  "lsll", "lsl", "fadd", "faddp", "fadds", "fiaddl", "faddl", "fiadds", "fmul", "fmulp", "fmuls", "fimull", "fmull",
  "fimuls", "fcom", "fcom_1", "fcoms", "ficoml", "fcoml", "ficoms", "fcomp", "fcompp", "fcomps", "ficompl", "fcompl",
  "ficomps", "fsub", "fsubp", "fsubs", "fisubl", "fsubl", "fisubs", "fsubr", "fsubrp", "fsubrs", "fisubrl", "fsubrl",
  "fisubrs", "fdiv", "fdivp", "fdivs", "fidivl", "fdivl", "fidivs", "fdivr", "fdivrp", "fdivrs", "fidivrl", "fdivrl",
  "fidivrs", "xaddb", "xaddw", "xaddl", "xadd", "cmpxchgb", "cmpxchgw", "cmpxchgl", "cmpxchg", "cmpsb", "cmpsw",
  "cmpsl", "cmps", "scmpb", "scmpw", "scmpl", "scmp", "insb", "insw", "insl", "ins", "outsb", "outsw", "outsl",
  "outs", "lodsb", "lodsw", "lodsl", "lods", "slodb", "slodw", "slodl", "slod", "movsb", "movsw", "movsl", "movs",
  "smovb", "smovw", "smovl", "smov", "scasb", "scasw", "scasl", "scas", "sscab", "sscaw", "sscal", "ssca", "stosb",
  "stosw", "stosl", "stos", "sstob", "sstow", "sstol", "ssto", "clc", "cld", "cli", "clts", "cmc", "lahf", "sahf",
  "pusha", "popa", "pushfl", "popfl", "pushf", "popf", "stc", "std", "sti", "aaa", "aas", "daa", "das", "aad", "aam",
  "cbw", "cwd", "cwde", "cdq", "cbtw", "cwtl", "cwtd", "cltd", "int3", "into", "iret", "rsm", "hlt", "nop", "pause",
  "xlat", "wait", "fwait", "aword", "addr16", "data16", "lock", "rep", "repe", "repz", "repne", "repnz", "invd",
  "wbinvd", "cpuid", "wrmsr", "rdtsc", "rdmsr", "rdpmc", "ud2", "leave", "ret", "retl", "lret", "fucompp", "ftst",
  "fxam", "fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", "f2xm1", "fyl2x", "fptan", "fpatan",
  "fxtract", "fprem1", "fdecstp", "fincstp", "fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin",
  "fcos", "fchs", "fabs", "fninit", "fnclex", "fnop", "fxch", "fnstsw", "emms", "enter", "loopne", "loopnz", "loope",
  "loopz", "loop", "jecxz", "fld", "fldl", "flds", "fildl", "fildq", "fildll", "fldt", "fbld", "fst", "fstl", "fsts",
  "fstps", "fstpl", "fist", "fistp", "fistl", "fistpl", "fstp", "fistpq", "fistpll", "fstpt", "fbstp", "fucom",
  "fucomp", "finit", "fldcw", "fnstcw", "fstcw", "fstsw", "fclex", "fnstenv", "fstenv", "fldenv", "fnsave", "fsave",
  "frstor", "ffree", "ffreep", "fxsave", "fxrstor", "arpl", "lgdt", "lidt", "lldt", "lmsw", "ltr", "sgdt", "sidt",
  "sldt", "smsw", "str", "verr", "verw", "bswap", "invlpg", "boundl", "boundw", "cmpxchg8b", "fcmovb", "fcmove",
  "fcmovbe", "fcmovu", "fcmovnb", "fcmovne", "fcmovnbe", "fcmovnu", "fucomi", "fcomi", "fucomip", "fcomip", "movd",
  "movq", "packssdw", "packsswb", "packuswb", "paddb", "paddw", "paddd", "paddsb", "paddsw", "paddusb", "paddusw",
  "pand", "pandn", "pcmpeqb", "pcmpeqw", "pcmpeqd", "pcmpgtb", "pcmpgtw", "pcmpgtd", "pmaddwd", "pmulhw", "pmullw",
  "por", "psllw", "pslld", "psllq", "psraw", "psrad", "psrlw", "psrld", "psrlq", "psubb", "psubw", "psubd", "psubsb",
  "psubsw", "psubusb", "psubusw", "punpckhbw", "punpckhwd", "punpckhdq", "punpcklbw", "punpcklwd", "punpckldq",
  "pxor", "movups", "movaps", "movhps", "addps", "cvtpi2ps", "cvtps2pi", "cvttps2pi", "divps", "maxps", "minps",
  "mulps", "pavgb", "pavgw", "pmaxsw", "pmaxub", "pminsw", "pminub", "rcpss", "rsqrtps", "sqrtps", "subps",
};
// clang-format on
