package net.minecraft.client.main;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

// Stands in for the game behind the instance guard. What it does comes from fake-game.txt in its
// --gameDir: "wait" (the default) runs until a file named "stop" appears there, "exit N" ends at
// once with code N, "oom" reports an OutOfMemoryError and ends with code 1. It writes what it was
// started with to launch-record.txt there (replaced whole): one "arg <text>" line per argument, then
// "prop <name>=<value>" lines of the properties launches set.
public class Main {
  public static void main(String[] args) throws Exception {
    Path gameDir = Paths.get(".");
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals("--gameDir")) gameDir = Paths.get(args[i + 1]);
    }
    StringBuilder record = new StringBuilder();
    for (String arg : args) record.append("arg ").append(arg).append('\n');
    for (String name : new String[] {"velmora.launchTarget", "java.class.path", "java.library.path", "jna.tmpdir",
        "minecraft.launcher.brand", "minecraft.launcher.version", "log4j.configurationFile", "FabricMcEmu",
        "org.lwjgl.system.SharedLibraryExtractPath", "user.dir", "java.home"}) {
      String value = System.getProperty(name);
      if (value != null) record.append("prop ").append(name).append('=').append(value).append('\n');
    }
    Path staged = gameDir.resolve("launch-record.tmp");
    Files.write(staged, record.toString().getBytes("UTF-8"));
    Files.move(staged, gameDir.resolve("launch-record.txt"), java.nio.file.StandardCopyOption.REPLACE_EXISTING,
        java.nio.file.StandardCopyOption.ATOMIC_MOVE);
    Path modeFile = gameDir.resolve("fake-game.txt");
    String mode = Files.exists(modeFile) ? new String(Files.readAllBytes(modeFile)).trim() : "wait";
    System.out.println("fake game standard output");
    System.err.println("fake game standard error");
    System.out.flush();
    System.err.flush();
    if (mode.equals("oom")) {
      System.err.println("Exception in thread \"main\" java.lang.OutOfMemoryError: Java heap space");
      System.exit(1);
    }
    if (mode.startsWith("exit ")) System.exit(Integer.parseInt(mode.substring(5)));
    long deadline = System.currentTimeMillis() + 60_000;
    while (!Files.exists(gameDir.resolve("stop")) && System.currentTimeMillis() < deadline) Thread.sleep(20);
  }
}
