import { describe, expect, it } from "vitest";
import { assetUrl } from "./assetUrl";

describe("assetUrl", () => {
  it.each([
    [
      "/home/anne/Images/Mirelda/.mirelda/thumbs/12.jpg",
      "%2Fhome%2Fanne%2FImages%2FMirelda%2F.mirelda%2Fthumbs%2F12.jpg",
    ],
    ["/srv/Mes photos/Été #2/a b.jpg", "%2Fsrv%2FMes%20photos%2F%C3%89t%C3%A9%20%232%2Fa%20b.jpg"],
    ["/x/100%?&=+.jpg", "%2Fx%2F100%25%3F%26%3D%2B.jpg"],
    ["", ""],
  ])("encodes %s as one component", (path, encoded) => {
    expect(assetUrl("window", path)).toBe(`asset://localhost/${encoded}`);
    expect(assetUrl("browser", path)).toBe(`/__mirelda/asset/${encoded}`);
  });

  it("decodes back to the very path", () => {
    const path = "/srv/Mes photos/Été #2/ünï cödé ✓.jpg";
    const url = assetUrl("browser", path);
    expect(decodeURIComponent(url.slice("/__mirelda/asset/".length))).toBe(path);
  });

  it("writes a lone surrogate as the replacement character instead of failing", () => {
    expect(assetUrl("window", "/a/\uD800.jpg")).toBe("asset://localhost/%2Fa%2F%EF%BF%BD.jpg");
  });
});
