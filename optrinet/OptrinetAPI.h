/* OptrinetAPI: the Optrinet family's device library. Plain C interface.
 * Every export catches its own failures: none throws. */
#ifndef OPTRINET_API_H
#define OPTRINET_API_H

#if defined(OPTRINET_BUILDING)
#define OPTRINET_API __attribute__((visibility("default")))
#else
#define OPTRINET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The exports are named Optrinet_ and upper camel case (Optrinet_Login). */

#ifdef __cplusplus
}
#endif

#endif /* OPTRINET_API_H */
