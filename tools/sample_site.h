#pragma once
// A made-up pair of quote sites on 127.0.0.1, for trying the program by hand and for tests.
// One process serves both: the quote site (forum, cosmetics topic, WeChat QR image, update
// manifest, verification page) and the second site (the category articles and "/speech").
// Each site runs on its own thread until the object is destroyed.

#include <expected>
#include <memory>
#include <string>

#include "common/site_config.h"

namespace trelvo::sample {

class SampleSite {
  public:
    // Port 0 picks a free port. Fails when a port cannot be bound.
    static std::expected<std::unique_ptr<SampleSite>, std::string> start(int quote_port = 0,
                                                                         int second_port = 0);
    ~SampleSite();
    SampleSite(const SampleSite&) = delete;
    SampleSite& operator=(const SampleSite&) = delete;

    std::string quote_origin() const;   // "http://127.0.0.1:PORT"
    std::string second_origin() const;  // "http://127.0.0.1:PORT"
    // Both sites share the host, so the second site's domain carries its port.
    std::string second_domain() const;  // "127.0.0.1:PORT"
    SiteConfig site_config() const;

    // While on, every page of both sites redirects to the quote site's verification page.
    // Also switched by GET /_sample/verify?on=1 (or 0), and turned off by the page's button.
    void set_verification(bool on);
    bool verification() const;

    struct Impl;

  private:
    explicit SampleSite(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace trelvo::sample
