#include "platform/net/IcmpFilter.h"

#include "platform/net/IcmpPacket.h"

#include <linux/filter.h>
#include <sys/socket.h>

namespace platform::net {

bool AttachIdentifierFilter(int fd, uint16_t identifier)
{
    // A raw socket's packet starts with the IP header; X holds its length. A
    // load past the packet's end drops it, which also drops truncated errors.
    sock_filter code[] = {
        /* 0 */ BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X = IP header length
        /* 1 */ BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0),  // A = ICMP type
        /* 2 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIcmpEchoReply, 4, 0),
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIcmpUnreachable, 5, 0),
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIcmpTimeExceeded, 4, 0),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIcmpParamProblem, 3, 0),
        /* 6 */ BPF_STMT(BPF_RET | BPF_K, 0),
        // echo reply: the identifier follows type, code and checksum
        /* 7 */ BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 7, 8),
        // error: X += quoted IP header length + 8, then the quoted identifier
        /* 9 */ BPF_STMT(BPF_LD | BPF_B | BPF_IND, 8),
        /* 10 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x0f),
        /* 11 */ BPF_STMT(BPF_ALU | BPF_LSH | BPF_K, 2),
        /* 12 */ BPF_STMT(BPF_ALU | BPF_ADD | BPF_X, 0),
        /* 13 */ BPF_STMT(BPF_MISC | BPF_TAX, 0),
        /* 14 */ BPF_STMT(BPF_LD | BPF_H | BPF_IND, 8 + 4),
        /* 15 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 1),
        /* 16 */ BPF_STMT(BPF_RET | BPF_K, 0xffff),
        /* 17 */ BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{sizeof code / sizeof code[0], code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

} // namespace platform::net
