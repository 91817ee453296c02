// Everything zepsndconv offers.
#pragma once

