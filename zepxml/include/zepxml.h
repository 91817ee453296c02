// Everything zepxml offers.
#pragma once

