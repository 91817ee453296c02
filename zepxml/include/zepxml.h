// Everything zepxml offers.
#pragma once

#include "zepxml/XML.h"
#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"
#include "zepxml/VaruVivov.h"
