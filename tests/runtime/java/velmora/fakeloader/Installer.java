package velmora.fakeloader;

import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.Map;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;

// Stands in for an official Forge or NeoForge installer run with --installClient <folder>. Its
// own archive carries version.json, the library files below maven/ and fake-installer.txt with
// "key value" lines: minecraft (the version whose client it needs), id (the profile it installs)
// and mode: "ok", "fail" (exit 1), "hang" (starts a child program and never ends) or "differ"
// (installs a profile that is not its version.json). Every run is counted in runs.txt.
public class Installer {
  public static void main(String[] args) throws Exception {
    if (args.length != 2 || !args[0].equals("--installClient")) {
      System.err.println("usage: --installClient <folder>");
      System.exit(2);
    }
    Path folder = Paths.get(args[1]);
    Path self = Paths.get(Installer.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    try (ZipFile zip = new ZipFile(self.toFile())) {
      Map<String, String> config = new HashMap<>();
      for (String line : read(zip, "fake-installer.txt").split("\n")) {
        int space = line.indexOf(' ');
        if (space > 0) config.put(line.substring(0, space), line.substring(space + 1).trim());
      }
      Files.write(folder.resolve("runs.txt"), "run\n".getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE,
          StandardOpenOption.APPEND);
      System.out.println("Installing client into " + folder);
      String mc = config.get("minecraft");
      if (!Files.isRegularFile(folder.resolve("launcher_profiles.json"))
          || !Files.isRegularFile(folder.resolve("versions").resolve(mc).resolve(mc + ".jar"))
          || !Files.isRegularFile(folder.resolve("versions").resolve(mc).resolve(mc + ".json"))) {
        System.out.println("The Minecraft client is missing.");
        System.exit(1);
      }
      String mode = config.getOrDefault("mode", "ok");
      if (mode.equals("fail")) {
        System.out.println("Processor failed");
        System.exit(1);
      }
      if (mode.equals("hang")) {
        Process child = new ProcessBuilder("sleep", "1000").start();
        Files.write(folder.resolve("child.pid"), Long.toString(child.pid()).getBytes(StandardCharsets.UTF_8));
        System.out.println("waiting");
        System.out.flush();
        Thread.sleep(Long.MAX_VALUE);
      }
      Enumeration<? extends ZipEntry> entries = zip.entries();
      while (entries.hasMoreElements()) {
        ZipEntry entry = entries.nextElement();
        if (entry.isDirectory() || !entry.getName().startsWith("maven/")) continue;
        Path target = folder.resolve("libraries").resolve(entry.getName().substring(6));
        Files.createDirectories(target.getParent());
        try (InputStream in = zip.getInputStream(entry)) {
          Files.write(target, in.readAllBytes());
        }
      }
      String id = config.get("id");
      String profile = read(zip, "version.json");
      if (mode.equals("differ")) profile = profile.replaceFirst("\\{", "{\"changed\":true,");
      Path versions = folder.resolve("versions").resolve(id);
      Files.createDirectories(versions);
      Files.write(versions.resolve(id + ".json"), profile.getBytes(StandardCharsets.UTF_8));
      System.out.println("Installed " + id);
    }
  }

  static String read(ZipFile zip, String name) throws Exception {
    ZipEntry entry = zip.getEntry(name);
    try (InputStream in = zip.getInputStream(entry)) {
      return new String(in.readAllBytes(), StandardCharsets.UTF_8);
    }
  }
}
