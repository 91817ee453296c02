// Everything zepgen offers.
#pragma once

