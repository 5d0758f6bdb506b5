/* Ferrolan's registry program for a Wine prefix whose wineserver runs: all
   of one operation's reads, writes and read-backs in one Wine process, with
   Win32's own calls in the 32-bit view, as the games see the registry.

   It speaks over its standard input and output in lines of ASCII only:
   every name and every value's data is the hex of its bytes (names as
   UTF-16LE), "-" when empty, so no code page, locale or line-end rule can
   change a byte of them. Each request is answered before the next is read.

     hello                         (sent once at the start)
     read N, then N lines R PATH  -> per key: "key absent", "key unreadable E",
                                     "key failed E", or "key ok" followed by
                                     "sub REL", "val NAME TYPE DATA",
                                     "valfail NAME E", "subfail REL E", "end"
     lock MS                      -> "ok", "timeout" or "failed E"
     unlock                       -> "ok" or "failed E"
     write N, then N ops          -> one line per op: "ok", "failed E", "skipped"
        mk R PATH | rmkey R PATH | set R PATH NAME TYPE DATA | rmval R PATH NAME

   R is M (HKEY_LOCAL_MACHINE) or U (HKEY_CURRENT_USER); E a Win32 error
   code. The end of the input ends the program. */
#include <windows.h>

#include <stdlib.h>
#include <string.h>

/* Stores of Ferrolan take turns on this mutex of the prefix's wineserver:
   a compare, its write and its read-back are never interleaved with
   another's. */
static const wchar_t kStoreMutex[] = L"Local\\Ferrolan.RegistryStore";

static HANDLE in, out;
static char* inBuf;
static size_t inCap, inLen, inPos;
static char* outBuf;
static size_t outCap, outLen;

static void* grow(void* p, size_t* cap, size_t need)
{
    if (need <= *cap)
        return p;
    size_t n = *cap ? *cap : 65536;
    while (n < need)
        n *= 2;
    p = realloc(p, n);
    if (!p)
        ExitProcess(3);
    *cap = n;
    return p;
}

/* One line without its end, or NULL at the end of the input. */
static char* readLine(void)
{
    for (;;) {
        char* nl = inLen > inPos ? memchr(inBuf + inPos, '\n', inLen - inPos) : NULL;
        if (nl) {
            char* line = inBuf + inPos;
            *nl = 0;
            if (nl > line && nl[-1] == '\r')
                nl[-1] = 0;
            inPos = (size_t)(nl - inBuf) + 1;
            return line;
        }
        if (inPos > 0) {
            memmove(inBuf, inBuf + inPos, inLen - inPos);
            inLen -= inPos;
            inPos = 0;
        }
        inBuf = grow(inBuf, &inCap, inLen + 65536);
        DWORD got = 0;
        if (!ReadFile(in, inBuf + inLen, (DWORD)(inCap - inLen), &got, NULL) || got == 0)
            return NULL;
        inLen += got;
    }
}

static void put(const char* s, size_t n)
{
    outBuf = grow(outBuf, &outCap, outLen + n);
    memcpy(outBuf + outLen, s, n);
    outLen += n;
}

static void puts_(const char* s) { put(s, strlen(s)); }

static void putHex(const void* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    if (n == 0) {
        put("-", 1);
        return;
    }
    outBuf = grow(outBuf, &outCap, outLen + 2 * n);
    const unsigned char* b = data;
    for (size_t i = 0; i < n; ++i) {
        outBuf[outLen++] = digits[b[i] >> 4];
        outBuf[outLen++] = digits[b[i] & 15];
    }
}

static void putNum(unsigned long v)
{
    char s[16];
    int i = 15;
    s[i] = 0;
    do
        s[--i] = (char)('0' + v % 10);
    while (v /= 10);
    puts_(s + i);
}

static void flush(void)
{
    size_t done = 0;
    while (done < outLen) {
        DWORD n = 0;
        if (!WriteFile(out, outBuf + done, (DWORD)(outLen - done), &n, NULL) || n == 0)
            ExitProcess(4);
        done += n;
    }
    outLen = 0;
}

/* The next blank-separated field of *p. */
static char* field(char** p)
{
    char* s = *p;
    while (*s == ' ')
        ++s;
    if (!*s)
        return NULL;
    char* e = s;
    while (*e && *e != ' ')
        ++e;
    if (*e)
        *e++ = 0;
    *p = e;
    return s;
}

static int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* The bytes of a hex field, with room for a final zero wide character;
   NULL when it is not hex. */
static unsigned char* unhex(const char* s, size_t* n)
{
    size_t len = strcmp(s, "-") == 0 ? 0 : strlen(s);
    if (len % 2)
        return NULL;
    unsigned char* b = malloc(len / 2 + 2);
    if (!b)
        ExitProcess(3);
    for (size_t i = 0; i < len / 2; ++i) {
        int hi = hexDigit(s[2 * i]), lo = hexDigit(s[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            free(b);
            return NULL;
        }
        b[i] = (unsigned char)(hi << 4 | lo);
    }
    b[len / 2] = b[len / 2 + 1] = 0;
    *n = len / 2;
    return b;
}

/* A wide string from a hex field of UTF-16LE; NULL when malformed. */
static wchar_t* unhexText(const char* s)
{
    size_t n = 0;
    unsigned char* b = unhex(s, &n);
    if (b && n % 2) {
        free(b);
        return NULL;
    }
    return (wchar_t*)b;
}

static HKEY rootOf(const char* r)
{
    if (r && strcmp(r, "M") == 0)
        return HKEY_LOCAL_MACHINE;
    if (r && strcmp(r, "U") == 0)
        return HKEY_CURRENT_USER;
    return NULL;
}

static const REGSAM kView = KEY_WOW64_32KEY;

static void dumpKey(HKEY key, const wchar_t* rel, size_t relLen)
{
    puts_("sub ");
    putHex(rel, relLen * sizeof(wchar_t));
    puts_("\n");
    DWORD maxName = 0, maxData = 0, maxSub = 0;
    LONG rc = RegQueryInfoKeyW(key, NULL, NULL, NULL, NULL, &maxSub, NULL, NULL, &maxName, &maxData, NULL, NULL);
    if (rc != ERROR_SUCCESS) {
        puts_("subfail ");
        putHex(rel, relLen * sizeof(wchar_t));
        puts_(" ");
        putNum((unsigned long)rc);
        puts_("\n");
        return;
    }
    DWORD nameCap = maxName + 2, dataCap = maxData + 2;
    wchar_t* name = malloc(nameCap * sizeof(wchar_t));
    BYTE* data = malloc(dataCap);
    if (!name || !data)
        ExitProcess(3);
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = nameCap, dataLen = dataCap, type = 0;
        rc = RegEnumValueW(key, i, name, &nameLen, NULL, &type, data, &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_MORE_DATA) { /* grew since the count: once more, bigger */
            nameCap = nameCap * 2 + 16384;
            dataCap = dataLen > dataCap ? dataLen + 2 : dataCap * 2;
            name = realloc(name, nameCap * sizeof(wchar_t));
            data = realloc(data, dataCap);
            if (!name || !data)
                ExitProcess(3);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            puts_("valfail - ");
            putNum((unsigned long)rc);
            puts_("\n");
            continue;
        }
        puts_("val ");
        putHex(name, nameLen * sizeof(wchar_t));
        puts_(" ");
        putNum(type);
        puts_(" ");
        putHex(data, dataLen);
        puts_("\n");
    }
    free(data);
    wchar_t* sub = malloc((maxSub + 2) * sizeof(wchar_t));
    if (!sub)
        ExitProcess(3);
    for (DWORD i = 0;; ++i) {
        DWORD subLen = maxSub + 2;
        rc = RegEnumKeyExW(key, i, sub, &subLen, NULL, NULL, NULL, NULL);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            break;
        size_t childLen = relLen + (relLen ? 1 : 0) + subLen;
        wchar_t* child = malloc((childLen + 1) * sizeof(wchar_t));
        if (!child)
            ExitProcess(3);
        memcpy(child, rel, relLen * sizeof(wchar_t));
        if (relLen)
            child[relLen] = L'\\';
        memcpy(child + relLen + (relLen ? 1 : 0), sub, subLen * sizeof(wchar_t));
        child[childLen] = 0;
        HKEY h;
        rc = RegOpenKeyExW(key, sub, 0, KEY_READ | kView, &h);
        if (rc == ERROR_SUCCESS) {
            dumpKey(h, child, childLen);
            RegCloseKey(h);
        } else {
            puts_("subfail ");
            putHex(child, childLen * sizeof(wchar_t));
            puts_(" ");
            putNum((unsigned long)rc);
            puts_("\n");
        }
        free(child);
    }
    free(sub);
    free(name);
}

static int doRead(long n)
{
    for (long i = 0; i < n; ++i) {
        char* line = readLine();
        if (!line)
            return 0;
        HKEY root = rootOf(field(&line));
        char* p = field(&line);
        wchar_t* path = p ? unhexText(p) : NULL;
        if (!root || !path) {
            puts_("key failed 87\n");
            free(path);
            continue;
        }
        HKEY h;
        LONG rc = RegOpenKeyExW(root, path, 0, KEY_READ | kView, &h);
        if (rc == ERROR_FILE_NOT_FOUND) {
            puts_("key absent\n");
        } else if (rc == ERROR_ACCESS_DENIED) {
            puts_("key unreadable 5\n");
        } else if (rc != ERROR_SUCCESS) {
            puts_("key failed ");
            putNum((unsigned long)rc);
            puts_("\n");
        } else {
            puts_("key ok\n");
            dumpKey(h, L"", 0);
            RegCloseKey(h);
            puts_("end\n");
        }
        free(path);
        flush();
    }
    flush();
    return 1;
}

static LONG deleteTree(HKEY root, const wchar_t* path)
{
    HKEY h;
    LONG rc = RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS | kView, &h);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS; /* nothing to delete, as regedit takes it */
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegDeleteTreeW(h, NULL);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegDeleteKeyExW(root, path, kView, 0);
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

static LONG doOp(char* line)
{
    const char* kind = field(&line);
    HKEY root = rootOf(field(&line));
    char* p = field(&line);
    wchar_t* path = p ? unhexText(p) : NULL;
    if (!kind || !root || !path) {
        free(path);
        return ERROR_INVALID_PARAMETER;
    }
    LONG rc = ERROR_INVALID_PARAMETER;
    if (strcmp(kind, "rmkey") == 0) {
        rc = deleteTree(root, path);
    } else {
        HKEY h;
        const int creates = strcmp(kind, "rmval") != 0;
        rc = creates ? RegCreateKeyExW(root, path, 0, NULL, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | kView, NULL, &h, NULL)
                     : RegOpenKeyExW(root, path, 0, KEY_SET_VALUE | kView, &h);
        if (!creates && rc == ERROR_FILE_NOT_FOUND) {
            rc = ERROR_SUCCESS; /* no key, no value to delete */
        } else if (rc == ERROR_SUCCESS) {
            if (strcmp(kind, "mk") == 0) {
            } else if (strcmp(kind, "set") == 0 || strcmp(kind, "rmval") == 0) {
                char* n = field(&line);
                wchar_t* name = n ? unhexText(n) : NULL;
                if (!name) {
                    rc = ERROR_INVALID_PARAMETER;
                } else if (kind[0] == 'r') {
                    rc = RegDeleteValueW(h, name);
                    if (rc == ERROR_FILE_NOT_FOUND)
                        rc = ERROR_SUCCESS;
                } else {
                    char* t = field(&line);
                    char* d = field(&line);
                    size_t len = 0;
                    unsigned char* data = d ? unhex(d, &len) : NULL;
                    if (!t || !data || len > 0xffffffffu)
                        rc = ERROR_INVALID_PARAMETER;
                    else
                        rc = RegSetValueExW(h, name, 0, (DWORD)strtoul(t, NULL, 10), data, (DWORD)len);
                    free(data);
                }
                free(name);
            }
            RegCloseKey(h);
        }
    }
    free(path);
    return rc;
}

static int doWrite(long n)
{
    LONG failed = ERROR_SUCCESS;
    for (long i = 0; i < n; ++i) {
        char* line = readLine();
        if (!line)
            return 0;
        if (failed != ERROR_SUCCESS) {
            puts_("skipped\n"); /* the batch stops at its first failure */
            continue;
        }
        failed = doOp(line);
        if (failed == ERROR_SUCCESS) {
            puts_("ok\n");
        } else {
            puts_("failed ");
            putNum((unsigned long)failed);
            puts_("\n");
        }
    }
    flush();
    return 1;
}

int main(void)
{
    in = GetStdHandle(STD_INPUT_HANDLE);
    out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE mutex = NULL;
    int held = 0;
    puts_("hello ferrolan-reg 1\n");
    flush();
    for (char* line; (line = readLine()) != NULL;) {
        char* verb = field(&line);
        char* arg = field(&line);
        if (!verb)
            continue;
        if (strcmp(verb, "read") == 0 && arg) {
            if (!doRead(strtol(arg, NULL, 10)))
                break;
        } else if (strcmp(verb, "write") == 0 && arg) {
            if (!doWrite(strtol(arg, NULL, 10)))
                break;
        } else if (strcmp(verb, "lock") == 0 && arg) {
            if (!mutex)
                mutex = CreateMutexW(NULL, FALSE, kStoreMutex);
            if (!mutex) {
                puts_("failed ");
                putNum(GetLastError());
                puts_("\n");
            } else {
                /* An abandoned mutex (its holder was killed) is ours now. */
                DWORD w = WaitForSingleObject(mutex, (DWORD)strtoul(arg, NULL, 10));
                if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
                    held = 1;
                    puts_("ok\n");
                } else if (w == WAIT_TIMEOUT) {
                    puts_("timeout\n");
                } else {
                    puts_("failed ");
                    putNum(GetLastError());
                    puts_("\n");
                }
            }
            flush();
        } else if (strcmp(verb, "unlock") == 0) {
            if (held && !ReleaseMutex(mutex)) {
                puts_("failed ");
                putNum(GetLastError());
                puts_("\n");
            } else {
                puts_("ok\n");
            }
            held = 0;
            flush();
        } else {
            puts_("failed 1\n");
            flush();
        }
    }
    return 0;
}
