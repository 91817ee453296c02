// Everything zepxml offers.
#pragma once

#include "zepxml/HttpClient.h"
#include "zepxml/SoapQueue.h"
#include "zepxml/VaruVivov.h"
#include "zepxml/XML.h"
#include "zepxml/XMLWriter.h"
