// Everything zeputil offers.
#pragma once

