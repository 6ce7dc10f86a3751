package eu.velmora.launcher;

import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

/**
 * The main class of every game start. It takes the instance lock of the instance folder (the
 * folder of the ready marker), tells the launcher so by creating the ready marker, keeps the lock
 * for the life of the process, and then runs the real main class with the remaining arguments.
 * When the lock is held elsewhere it ends the process without creating the marker.
 */
public final class InstanceGuard {
  private static final String LOCK_NAME = ".velmora-instance.lock";
  // The native client build's own entry point, used when no launch target is named.
  private static final String NATIVE_TARGET = "net.minecraft.client.main.Main";

  // Kept reachable for the life of the process: a collected channel would close and unlock.
  private static FileChannel lockChannel;
  private static FileLock instanceLock;

  private InstanceGuard() {}

  public static void main(String[] args) throws Throwable {
    String ready = System.getProperty("velmora.launcherReady");
    if (ready == null || ready.isEmpty()) {
      System.err.println("Velmora instance guard: no ready marker was given.");
      System.exit(1);
    }
    Path marker = Paths.get(ready).toAbsolutePath();
    Path folder = marker.getParent();
    if (folder == null || !lock(folder.resolve(LOCK_NAME))) {
      System.err.println("Velmora instance guard: this instance is already running.");
      System.exit(1);
    }
    try {
      Files.createFile(marker);
    } catch (IOException e) {
      System.err.println("Velmora instance guard: the ready marker could not be created: " + e);
      System.exit(1);
    }
    String target = System.getProperty("velmora.launchTarget");
    if (target == null || target.isEmpty()) target = NATIVE_TARGET;
    run(target, args);
  }

  private static boolean lock(Path lockFile) {
    try {
      FileChannel channel = FileChannel.open(lockFile, StandardOpenOption.CREATE, StandardOpenOption.READ,
          StandardOpenOption.WRITE);
      FileLock lock;
      try {
        lock = channel.tryLock(0L, Long.MAX_VALUE, false);
      } catch (IOException | OverlappingFileLockException e) {
        lock = null;
      }
      if (lock == null) {
        channel.close();
        return false;
      }
      lockChannel = channel;
      instanceLock = lock;
      return true;
    } catch (IOException e) {
      return false;
    }
  }

  private static void run(String target, String[] args) throws Throwable {
    Class<?> main = Class.forName(target, true, ClassLoader.getSystemClassLoader());
    Method entry = main.getMethod("main", String[].class);
    try {
      entry.invoke(null, (Object) args);
    } catch (InvocationTargetException e) {
      throw e.getCause();
    }
  }
}
