#pragma once
// The legacy encodings on Windows: the system's code pages behind the encoding names of
// the label table. Internal to the charset adapter.

#include <string>
#include <string_view>

namespace trelvo {

// Appends `bytes` decoded from the code page of `encoding_name` to `out`. False (and `out`
// unchanged) when the encoding has no code page here or the system lacks it.
bool decode_with_code_page(std::string_view encoding_name, std::string_view bytes,
                           std::string& out);

}  // namespace trelvo
