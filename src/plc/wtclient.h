/* The tag client library: the eleven operations the production monitor calls to reach a line's PLC,
 * with a C ABI so the monitor can load it at run time (dlopen + dlsym by these names).
 *
 * This build speaks Modbus TCP. The server text is the PLC's "host[:port]" (port 502 when omitted);
 * an item name addresses a holding register: "HR<n>" is register n, "HR<n>[i]" register n + i (protocol
 * addresses from 0). Values travel as text: a read gives the register's decimal value, a write takes a
 * decimal text from 0 to 65535. Item handle 0 is "no item": reading it leaves the value unchanged and
 * writing it sends nothing, both successfully.
 *
 * Every call on one connection runs under that connection's lock. Connecting and every request are
 * bounded by a timeout (1000 ms, or WTCLIENT_TIMEOUT_MS from the environment). A request that meets a
 * broken link fails; the next call reopens the link first. A call on a handle that was disconnected, or
 * never existed, fails without touching anything.
 *
 * Results: ConnectOPC gives -1 on failure; AddOPCGroup and AddOPCItem give 0 on failure; the others give
 * 0 on success and a non-zero status on failure.
 */
#ifndef KORVA_WTCLIENT_H
#define KORVA_WTCLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define WT_API __attribute__((visibility("default")))
#else
#define WT_API
#endif

#define WT_ITEM_NAME_MAX 100
#define WT_VALUE_MAX 64

/* The value of an item: empty, or a zero-terminated text. */
enum { WT_VT_EMPTY = 0, WT_VT_TEXT = 8 };
typedef struct WTVariant {
    int32_t vt;
    char text[WT_VALUE_MAX];
} WTVariant;

/* OPC's quality codes for the last read. */
enum { WT_QUALITY_BAD = 0, WT_QUALITY_GOOD = 192 };

/* Status of the calls that return one. */
enum { WT_OK = 0, WT_E_HANDLE = 1, WT_E_LINK = 2, WT_E_VALUE = 3, WT_E_ARGUMENT = 4 };

WT_API int32_t ConnectOPC(const char* machine, const char* server, int32_t buffered);
WT_API int32_t AddOPCGroup(int32_t connection, const char* group, int32_t* updateRate, float* deadBand);
WT_API int32_t NumberOfOPCItems(int32_t connection);
WT_API int32_t GetOPCItemName(int32_t connection, int32_t index, char* buffer, int32_t bufferSize);
WT_API int32_t AddOPCItem(int32_t connection, int32_t group, const char* itemName);
WT_API int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, WTVariant* value, uint64_t* fileTime,
                    int32_t* quality);
WT_API int32_t ConvertFileTimeToVBDate(const uint64_t* fileTime, double* date);
WT_API int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, const WTVariant* value, int32_t reserved);
WT_API int32_t RemoveOPCItem(int32_t connection, int32_t group, int32_t item);
WT_API int32_t RemoveOPCGroup(int32_t connection, int32_t group);
WT_API int32_t DisconnectOPC(int32_t connection);

#ifdef __cplusplus
}
#endif

#endif
