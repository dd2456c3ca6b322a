// Program entry. The window arrives with the UI; until then this prints what it will do.
#include <cstdio>

#include "common/site_config.h"

int main() {
    const auto& site = trelvo::built_in_site_config();
    std::printf("trelvo-quick-query: quote site %s, second site %s\n", site.quote_origin.c_str(),
                site.second_origin.c_str());
    std::printf("The window is not built yet.\n");
    return 0;
}
