/* A stand-in game for Windows: reads the games' "Server List" the way the
   games do, a 32-bit program asking HKLM with no view named (so Wine shows
   it the 32-bit view, Wow6432Node in a win64 prefix), and writes what it
   saw, as UTF-8, into seen.txt beside itself. */
#include <windows.h>
#include <stdio.h>

#ifdef _WIN64
#error "built 32-bit, as the games are: i686-w64-mingw32-gcc"
#endif

int main(void)
{
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH);
    while (n > 0 && self[n - 1] != L'\\')
        --n;
    self[n] = 0;
    wcscat(self, L"seen.txt");

    HKEY key;
    wchar_t value[4096] = L"<no key>";
    DWORD size = sizeof value - sizeof(wchar_t), type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Battle.net\\Configuration", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        if (RegQueryValueExW(key, L"Server List", NULL, &type, (BYTE*)value, &size) != ERROR_SUCCESS)
            wcscpy(value, L"<no value>");
        else
            value[size / sizeof(wchar_t)] = 0;
        RegCloseKey(key);
    }
    char utf8[16384];
    int len = WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, NULL, NULL);
    FILE* f = _wfopen(self, L"wb");
    if (!f)
        return 1;
    fwrite(utf8, 1, len > 0 ? len - 1 : 0, f);
    fclose(f);
    return 0;
}
