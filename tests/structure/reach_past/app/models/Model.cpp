/*
 * Includes Inner.h by bare name and by relative path, then requests the "General" settings and
 * drops the result.
 */
#include "Model.h"

#include "Facade.h"
#include "Inner.h"
#include "Value.h"
#include "../../Peoplink/src/core/Inner.h"

void load()
{
    WCloudServer::shareInstance(nullptr)->getCategorySettings("General");
}
