/*
 * Hands out the pointer that WCloudServer::shareInstance returns for a null argument.
 */
#include "Facade.h"

WCloudServer* sharedEngine()
{
    return WCloudServer::shareInstance(nullptr);
}
